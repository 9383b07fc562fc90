                     OSTREL ANTIVIRUS  -  ORDER FORM
================================================================================

 Please fax this form to (503) 555-0148, or mail it to:

        Ostrel Software, Order Department
        1200 Harbor Way, Suite 400
        Portland, OR 97201
        U.S.A.

 Order date: $(System.OrderDate,-8)                     Form version $(System.Version)
--------------------------------------------------------------------------------
 CUSTOMER

   Name:            $(ORDER.201) $(ORDER.202) $(ORDER.203)
   Company:         $(ORDER.204)
   Address:         $(ORDER.213)
                    $(ORDER.214)
                    $(ORDER.215), $(ORDER.216) $(ORDER.217)
   Country:         $(ORDER.218)

   Home phone:      $(ORDER.222)
   Business phone:  $(ORDER.223)   Ext. $(ORDER.224)
--------------------------------------------------------------------------------
 PAYMENT

   Card type:       $(ORDER.1256)
   Card number:     $(ORDER.1213)
   Expires (m/y):   $(ORDER.1214) / $(ORDER.1215)

   Cardholder's signature:  ____________________________________________
--------------------------------------------------------------------------------
 ORDER

   Item                                                          Amount
   $(Product.Product,50)      $(Product.Price,-12)
   Shipping and handling                                   $(Product.Shipping,-12)
                                                           ------------
   Please charge my card for the amount above plus shipping and handling.
--------------------------------------------------------------------------------

 Your software will be shipped as soon as your order is processed.
 Questions? Call Ostrel customer service at (503) 555-0199.
